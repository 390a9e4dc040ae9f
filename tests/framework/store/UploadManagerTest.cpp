// The upload of test records to the asset server, against a local HTTPS server whose
// self-signed certificate the deployment's CA-file setting trusts.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/store/UploadManager.h"
#include "platform/crypto/Cipher.h"
#include "platform/defaults/PrivateFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"
#include "tests/framework/store/StoreFixture.h"
#include "tests/support/HttpsTestServer.h"

namespace storetest {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using trelmo::UploadManager;

constexpr const char* kAssetPrefix = "/BravaneTrafficServer/PutAsset/tarnwick.prod.asset.tarnwick-asset/";

// Gives each test its own HTTPS server, token key and deployment file, so an upload runs from
// reading its settings to the request on the wire. A test deploys first, then uploads, and calls
// waitForTransfers before it looks at the server or the record folder.
class UploadManagerTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // 32 bytes, the key length of AES-256.
        key = testsupport::randomBytes(32);
        const auto random = testsupport::randomBytes(16);
        // The IV goes into the deployment file as plain text, so each random byte is mapped to a
        // capital letter: 27 % 26 is 1, which gives B. The 16 characters are the 16 bytes of an
        // AES block.
        for (auto b : random) iv.push_back(static_cast<char>('A' + b % 26));  // 16 characters
        caFile = root.path() / "server-ca.pem";
        server.certificate().writePem(caFile);
    }
    void TearDown() override {
        // Runs before the base class takes the store down, so that no transfer is still under way
        // while its surroundings disappear.
        UploadManager::waitForTransfers();
        StoreFixture::TearDown();
    }

    // The deployment file, owner-only; a key left out is not written.
    void deploy(std::optional<std::string> host, bool withKey = true, std::optional<fs::path> ca = std::nullopt) {
        // Entries are added one by one so that a missing host or key is truly absent from the
        // file, which is a different case from an empty value.
        Dictionary entries;
        if (host) entries[UploadManager::kServerKey] = *host;
        if (withKey) {
            entries[UploadManager::kTokenKeyKey] = platform::foundation::text::base64Encode(key);
            entries[UploadManager::kTokenIVKey] = iv;
        }
        // Written in each case: the server's own certificate unless the caller names another file.
        entries[UploadManager::kCAFileKey] = (ca ? *ca : caFile).string();
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(testsupport::writeDeployment(entries));
    }
    // The port is asked from the running server, so the deployment has to be written after the
    // server has started.
    void deployServer() { deploy("127.0.0.1:" + std::to_string(server.port())); }

    // The token's plain text, or "" when it does not decrypt.
    std::string openToken(const std::string& token) const {
        // Opens the token with the key and IV of this fixture, so a readable result shows that the
        // uploader took both from the deployment file.
        auto sealed = platform::foundation::text::base64DecodeStrict(token);
        if (!sealed) return "";
        auto opened = platform::crypto::aes256CbcDecrypt(*sealed, key, Data(iv.begin(), iv.end()));
        return opened.ok() ? std::string(opened.value().begin(), opened.value().end()) : "";
    }

    // A folder that does not exist counts as holding no files. The error code keeps opening the
    // folder from throwing if it vanishes after the check.
    static std::vector<fs::path> recordFiles() {
        std::vector<fs::path> files;
        std::error_code ignored;
        if (fs::exists(UploadManager::recordFolder()))
            for (const auto& entry : fs::directory_iterator(UploadManager::recordFolder(), ignored))
                files.push_back(entry.path());
        return files;
    }

    // The two results differ on purpose: the first has a description and the bytes "on", the
    // second just the text "later". A record that shows "later" has therefore read the wrong
    // result.
    std::shared_ptr<trelmo::TestHeader> stepWithResults(const std::string& apiName, std::int64_t status) {
        auto h = header("step", status);
        h->setIdentifier(platform::foundation::text::uuidString());
        h->setIterations(3);
        h->test()->setApiName(apiName);
        auto first = insert<trelmo::TestResult>();
        first->setErrorDescription(std::string("Characteristic not readable"));
        first->setActual(Data{'o', 'n'});
        auto second = insert<trelmo::TestResult>();
        second->setErrorDescription(std::string("later"));
        h->test()->setResults({first, second});
        return h;
    }

    testsupport::HttpsTestServer server;
    Data key;
    std::string iv;
    fs::path caFile;
};

// Start and end records of a step arrive with the path, headers and token the server expects;
// the record files are gone afterwards.
TEST_F(UploadManagerTest, StartAndEndRecordsArriveWithTheirToken) {
    deployServer();
    auto step = stepWithResults("readCharacteristic", 1);
    UploadManager::uploadDomoraTestStartMetricForTestHeader(step);
    UploadManager::uploadDomoraTestEndMetricForTestHeader(step);
    // Uploads go on after the calls return, so the requests and the record folder can be read
    // reliably only after this wait.
    UploadManager::waitForTransfers();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The checks do not rely on the order of arrival: the loop decides by metricType which fields
    // to expect.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.body < b.body; });
    std::set<std::string> kinds;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.method, "POST");
        const std::string identifier = request.header("tarnwick-uuid");
        EXPECT_EQ(identifier.rfind("Trelmo-Domora-", 0), 0u);
        // The prefix Trelmo-Domora- is 14 characters long, so the rest from position 14 has to be
        // a UUID.
        EXPECT_TRUE(platform::foundation::text::isUuid(identifier.substr(14)));
        // The same identifier appears in the path, in the header and inside the token, which ties
        // the three together.
        EXPECT_EQ(request.path, kAssetPrefix + identifier);
        EXPECT_EQ(request.header("content-length"), std::to_string(request.body.size()));
        EXPECT_EQ(request.header("x-bravane-content-length"), std::to_string(request.body.size()));

        const std::string token = request.header("tarnwick-secure-object");
        // The token travels as a header value, so the base64 text must not be wrapped into lines.
        EXPECT_EQ(token.find_first_of("\r\n "), std::string::npos);
        const std::string plain = openToken(token);
        auto parsed = platform::foundation::readJson(plain);
        ASSERT_TRUE(parsed.ok()) << plain;
        ASSERT_TRUE(parsed.value().dictionary());
        EXPECT_EQ(parsed.value().dictionary()->size(), 2u);
        const std::string timestamp = *parsed.value()["timestamp"].text();
        // Compared as exact text, which fixes the order of the keys and the absence of spaces. The
        // timestamp is taken from the token itself because this test does not control the clock.
        EXPECT_EQ(plain, "{\"timestamp\":\"" + timestamp + "\",\"uuid\":\"" + identifier + "\"}");

        auto record = platform::foundation::readJson(request.body);
        ASSERT_TRUE(record.ok());
        EXPECT_NE(request.body.find('\n'), std::string::npos);  // pretty-printed
        const auto& r = record.value();
        kinds.insert(*r["metricType"].text());
        EXPECT_EQ(r["testUUID"], Value(*step->identifier()));
        EXPECT_EQ(r["testName"], Value("readCharacteristic"));
        EXPECT_EQ(r["deviceIdentifier"], Value(*trelmo::DMGlobalData::sharedInstance().deviceIdentifier()));
        // Status 1 reads as Failed, and the description and result come from the first of the two
        // results. The size check makes any field added to or dropped from the record show up
        // here.
        if (*r["metricType"].text() == "testEnd") {
            EXPECT_EQ(r["testIterations"], Value(3));
            EXPECT_EQ(r["testStatus"], Value("Failed"));
            EXPECT_EQ(r["testErrorDescription"], Value("Characteristic not readable"));
            EXPECT_EQ(r["testResult"], Value("on"));
            EXPECT_EQ(r.dictionary()->size(), 9u);
        } else {
            EXPECT_EQ(r["deviceBuild"], Value(UploadManager::deviceBuild()));
            EXPECT_EQ(r["deviceHardware"], Value(UploadManager::deviceHardware()));
            // Presence alone is checked, as the accessory name has no fixed value in this test.
            EXPECT_TRUE(r.contains("domoraAccessoryName"));
            EXPECT_EQ(r.dictionary()->size(), 8u);
        }
    }
    // With exactly two requests, both kinds in the set mean one record of each.
    EXPECT_EQ(kinds, (std::set<std::string>{"testStart", "testEnd"}));
    EXPECT_TRUE(recordFiles().empty());
}

// Every way an upload is refused: nothing reaches the server, the log says why, and no record
// file is left behind.
TEST_F(UploadManagerTest, RefusedUploadsLeaveNoFileBehind) {
    // A second self-signed certificate that did not sign the server's. Deployed as the CA file, it
    // makes the TLS handshake fail although host and token are in order.
    testsupport::SelfSignedCertificate stranger;
    const fs::path strangerFile = root.path() / "stranger.pem";
    stranger.writePem(strangerFile);
    testsupport::SilentListener silent;
    const std::string here = "127.0.0.1:" + std::to_string(server.port());

    // The deployment is written by a function rather than stored as data, so each row sets up its
    // own file just before its upload.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
        bool silentServer = false;
    };
    const Case cases[] = {
        {"no host", [&] { deploy(std::nullopt); }, UploadManager::kSkippedLine},
        {"no key", [&] { deploy(here, false); }, "no upload token"},
        {"untrusted certificate", [&] { deploy(here, true, strangerFile); }, "failed"},
        {"server never answers", [&] { deploy("127.0.0.1:" + std::to_string(silent.port())); }, "No answer within 30",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row. Time moves only when the test advances it, so the 30 second limit
        // costs no real waiting.
        platform::dispatch::ManualClockScope clock;
        platform::oslog::LogCapture log;
        c.arrange();
        UploadManager::uploadDomoraTestStartMetricForTestHeader(stepWithResults("identify", 0));
        if (c.silentServer) {
            silent.acceptOne();  // the transfer has started, its 30 seconds with it
            // While it waits, its record is private: 0600 in a 0700 folder.
            const auto waiting = recordFiles();
            EXPECT_EQ(waiting.size(), 1u);  // (no ASSERT: the clock must still move, or the transfer waits)
            for (const auto& file : waiting)
                EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(fs::status(UploadManager::recordFolder()).permissions(), fs::perms::owner_all);
            // 29 + 1 = 30 seconds, so the limit is reached exactly.
            clock.advance(std::chrono::seconds(29));
            clock.advance(std::chrono::seconds(1));
        }
        UploadManager::waitForTransfers();
        // The server is shared by the rows, so this also confirms that no earlier row delivered
        // something late.
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(recordFiles().empty());
        // This row has to stay ahead of those that write a record: the folder check below expects
        // that the folder was never created, and a later row may leave it behind empty.
        if (std::string(c.name) == "no host") {
            // One line, and no record was ever written.
            const auto records = log.records();
            EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                    [](const auto& r) { return r.message.find("Upload") != std::string::npos; }),
                      1);
            EXPECT_FALSE(fs::exists(UploadManager::recordFolder()));
        }
    }
}

// The records' fields when parts are missing, and the texts that go into them.
TEST_F(UploadManagerTest, RecordsSayUnknownForWhatIsMissing) {
    // The three headers lack different parts: one has no test, one has a test without a name, and
    // one has a result whose bytes are an archived number instead of plain text.
    auto bare = header("bare");  // no test
    auto noName = header("no name", 0);
    auto archived = header("archived number", 0);
    auto number = insert<trelmo::TestResult>();
    const std::string archive = platform::foundation::archive(Value(42));
    number->setActual(Data(archive.begin(), archive.end()));
    archived->test()->setResults({number});

    const auto start = UploadManager::testStartRecordForTestHeader(nullptr);
    EXPECT_EQ(start.at("testUUID"), Value("Unknown"));
    EXPECT_EQ(start.at("testName"), Value("Unknown"));
    EXPECT_EQ(UploadManager::testStartRecordForTestHeader(noName).at("testName"), Value("Unknown"));

    struct Case {
        const char* name;
        std::shared_ptr<trelmo::TestHeader> header;
        Value iterations, status, errorDescription, result;
    };
    // A missing test gives the status text Pass, the same as status 0, while the other missing
    // fields read Unknown. Iterations stay a number when present, 3 and not "3". The archived 42
    // is unpacked and written as text.
    const Case cases[] = {
        {"no header", nullptr, "Unknown", "Pass", "Unknown", "Unknown"},
        {"no test", bare, "Unknown", "Pass", "Unknown", "Unknown"},
        {"no results", noName, "Unknown", "Pass", "Unknown", "Unknown"},
        {"first of two results", stepWithResults("x", 8), 3, "Timeout", "Characteristic not readable", "on"},
        {"archived number", archived, "Unknown", "Pass", "Unknown", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = UploadManager::testEndRecordForTestHeader(c.header);
        EXPECT_EQ(end.at("metricType"), Value("testEnd"));
        EXPECT_EQ(end.at("testIterations"), c.iterations);
        EXPECT_EQ(end.at("testStatus"), c.status);
        EXPECT_EQ(end.at("testErrorDescription"), c.errorDescription);
        EXPECT_EQ(end.at("testResult"), c.result);
    }

    // Codes 0 to 3 have their own names; others, here 7 and -1, fall back to the plain prefix. The
    // texts for 1 and 3 are the ones that start the upload identifiers in the other tests.
    const std::pair<std::int64_t, const char*> categories[] = {{0, "Trelmo-QKS"},    {1, "Trelmo-Domora"},
                                                               {2, "Trelmo-Tallyo"}, {3, "Trelmo-Korsel"},
                                                               {7, "Trelmo"},        {-1, "Trelmo"}};
    for (const auto& [code, text] : categories) EXPECT_EQ(UploadManager::categoryStringFromEnum(code), text);
}

// The server reads the time: English month names in any locale, in UTC.
TEST_F(UploadManagerTest, TimeTextIsEnglishUtcInAnyLocale) {
    auto clock = std::make_shared<platform::dispatch::ManualClock>(1797563045.0);  // 2026-12-18 03:04:05 UTC
    platform::dispatch::setClock(clock);
    // German settings would show a difference in both parts: the month as Dez and the hour as 04,
    // since Berlin is one hour ahead of UTC in December.
    const auto previousLocale = platform::foundation::locale::setLocaleOverride("de_DE");
    const auto previousZone = platform::foundation::locale::setTimeZoneOverride("Europe/Berlin");
    EXPECT_EQ(UploadManager::currentUTCDateString(), "2026-Dec-18 03:04:05");
    // Clock, locale and time zone are set outside the fixture, so they are put back by hand. The
    // check above is an EXPECT for that reason: an ASSERT would return before this point.
    platform::foundation::locale::setLocaleOverride(previousLocale);
    platform::foundation::locale::setTimeZoneOverride(previousZone);
    platform::dispatch::setClock(nullptr);
}

// The Korsel log: with an e-mail address as a record holding the log, without as the file itself
// (which stays where it is), and nothing at all when the log cannot be read.
TEST_F(UploadManagerTest, KorselLogWithAndWithoutEmail) {
    deployServer();
    const fs::path log = root.path() / "korsel.log";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the upload reads it.
    std::ofstream(log) << "line one\nline two\n";
    platform::oslog::LogCapture capture;

    UploadManager::uploadKorselLogAtPath(log, std::string("tester@example.com"));
    // Waiting after each upload fixes the order of arrival, which the checks on requests[0] and
    // requests[1] depend on.
    UploadManager::waitForTransfers();
    UploadManager::uploadKorselLogAtPath(log, std::nullopt);
    UploadManager::waitForTransfers();
    UploadManager::uploadKorselLogAtPath(root.path() / "missing.log", std::string("tester@example.com"));
    UploadManager::waitForTransfers();

    const auto requests = server.requests();
    // Three uploads were asked for; the one for the missing file must not produce a request.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request.header("tarnwick-uuid").rfind("Trelmo-Korsel-", 0), 0u);
    auto record = platform::foundation::readJson(requests[0].body);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record.value()["metricType"], Value("korselLog"));
    EXPECT_EQ(record.value()["email"], Value("tester@example.com"));
    // Inside the JSON record the log is carried as base64, while the request without an address
    // has the file's bytes as its whole body.
    EXPECT_EQ(record.value()["data"], Value(platform::foundation::text::base64Encode("line one\nline two\n")));
    EXPECT_TRUE(platform::foundation::text::isUuid(*record.value()["testUUID"].text()));
    EXPECT_EQ(requests[1].body, "line one\nline two\n");
    // The log belongs to the caller, so it must survive the clean-up that removes the record
    // files.
    EXPECT_TRUE(fs::exists(log));
    EXPECT_TRUE(capture.contains("Korsel log not sent")) << capture.text();
    EXPECT_TRUE(recordFiles().empty());
}

}  // namespace
}  // namespace storetest
