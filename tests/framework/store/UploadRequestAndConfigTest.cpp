// The upload flags of a root, the upload server's multipart request, report file types, the paths
// to strip and the loading of a configuration dictionary.

#include <string>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/PathUtilities.h"
#include "framework/store/ReportUtilities.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestUtilities.h"
#include "platform/defaults/CredentialStore.h"
#include "platform/foundation/Text.h"
#include "platform/net/URLRequest.h"
#include "tests/framework/store/StoreFixture.h"

namespace storetest {
namespace {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using trelmo::GlobalSettings;
using trelmo::TestUtilities;

// Each test starts with newly created shared settings and leaves none behind, so a server address
// or password set in one test cannot reach the next.
class UploadRequestAndConfigTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        GlobalSettings::discardSharedSettingsForTesting();
    }
    void TearDown() override {
        GlobalSettings::discardSharedSettingsForTesting();
        StoreFixture::TearDown();
    }
    // Asks for the shared object on each call instead of keeping a reference, because the set-up
    // and tear-down discard it.
    static GlobalSettings& settings() { return GlobalSettings::sharedSettings(); }
    // Built from the byte range, so zero bytes in a body are kept. A missing body gets its own
    // text and cannot be mistaken for an empty one.
    static std::string text(const std::optional<Data>& body) {
        return body ? std::string(body->begin(), body->end()) : std::string("(no body)");
    }
};

// Flags are kept in the stored root: each row starts from a value and applies one update.
TEST_F(UploadRequestAndConfigTest, UploadFlagsKeepTheOtherBits) {
    struct Case {
        std::optional<std::int64_t> start;
        bool cbLogs;  // which update
        bool flag;
        std::int64_t expected;
    };
    // The bits are 1 for MMS sent, 2 for uploaded and 4 for CB logs. Starting at 5 (1 + 4),
    // setting the upload flag gives 7, and clearing it from 7 gives 5 again. Just these three
    // survive an update: 8 with the upload flag cleared becomes 0. A root without a value counts
    // as 0.
    const Case cases[] = {
        {5, false, true, 7}, {7, false, false, 5}, {8, false, false, 0}, {std::nullopt, false, true, 2},
        {3, true, true, 7},  {7, true, false, 3},
    };
    for (const auto& c : cases) {
        // The -1 is shown for a row that starts without a value.
        SCOPED_TRACE(testing::Message() << c.start.value_or(-1) << (c.cbLogs ? " CB logs " : " upload ") << c.flag);
        auto r = header("root");
        r->setMmsResultsSent(c.start);
        if (c.cbLogs)
            TestUtilities::updateCBLogsUploadStatus(c.flag, r);
        else
            TestUtilities::updateUploadStatus(c.flag, r);
        EXPECT_EQ(r->mmsResultsSent(), c.expected);
        // The update saves the context itself; the caller has no saving left to do.
        EXPECT_FALSE(context()->hasChanges());  // saved
        EXPECT_EQ(TestUtilities::getMMSSentStatusForRootHeader(r), (c.expected & 1) != 0);
        EXPECT_EQ(TestUtilities::getFTPUploadStatusForRootHeader(r), (c.expected & 2) != 0);
        EXPECT_EQ(TestUtilities::getCBLogsUploadStatusForRootHeader(r), (c.expected & 4) != 0);
    }
    EXPECT_FALSE(TestUtilities::getFTPUploadStatusForRootHeader(header("no flags")));
    // Without a header the answer is yes, unlike the flag getter above, which says no for a root
    // without flags.
    EXPECT_TRUE(TestUtilities::uploadCBLogsForHeader(nullptr));
}

// The request: the URL joined as it is, Basic credentials over https only, the multipart type.
TEST_F(UploadRequestAndConfigTest, RequestCarriesCredentialsOnlyOverHttps) {
    settings().setDefaultsValue(Value("tester"), "serverUsername");
    // The colon is deliberate. Basic credentials are split at the first colon, so a password may
    // contain one and must be sent unchanged.
    settings().setDefaultsValue(Value("pa55:word"), "serverPassword");
    struct Case {
        const char* server;
        const char* path;
        const char* url;  // nullptr: absent
        bool credentials;
    };
    // No slash is added when the two parts are joined: /api and upload give /apiupload, so the
    // setting has to end with one. A path with a space yields a request without a URL, and then
    // without credentials too, even though the server is https.
    const Case cases[] = {
        {"https://uploads.example.com/api", "upload", "https://uploads.example.com/apiupload", true},
        {"https://uploads.example.com/", "upload", "https://uploads.example.com/upload", true},
        {"http://uploads.example.com/", "upload", "http://uploads.example.com/upload", false},
        {"https://uploads.example.com/", "up load", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server + std::string(" + ") + c.path);
        settings().setDefaultsValue(Value(c.server), "serverURL");
        auto request = TestUtilities::createURLRequestforUploadPath(c.path);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->httpMethod(), "POST");
        EXPECT_EQ(request->url() ? request->url()->text : std::string("(absent)"), c.url ? c.url : "(absent)");
        EXPECT_EQ(request->valueForHTTPHeaderField("Authorization"),
                  c.credentials ? std::optional<std::string>(
                                      "Basic " + platform::foundation::text::base64Encode("tester:pa55:word"))
                                : std::nullopt);
        // The boundary is a fixed text and has to be the same one that addAttachmentData writes
        // into the body, or the receiver could not find the parts.
        EXPECT_EQ(request->valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
        EXPECT_FALSE(request->httpBody());
    }
}

// The body holds one attachment: the second call replaces the first instead of adding a part. The
// type passed in is image/png, but the part is written as application/octet-stream.
TEST_F(UploadRequestAndConfigTest, AttachmentBodyIsExactAndReplacesTheLastOne) {
    auto request = std::make_shared<platform::net::URLRequest>();
    TestUtilities::addAttachmentData(Data{'a', 'b', 'c'}, request, "image/png", "first.bin");
    TestUtilities::addAttachmentData(Data{0x00, 0xFF, 0x0A}, request, "image/png", "report.txt");
    // The explicit length 3 is needed because the data starts with a zero byte, which would
    // otherwise end the string. The part opens with two hyphens before the boundary, and the
    // closing line has two more after it.
    EXPECT_EQ(text(request->httpBody()), std::string("\r\n--0xKhTmLbOuNdArY\r\n"
                                                     "Content-Disposition: form-data; filename=\"report.txt\"\r\n"
                                                     "Content-Type: application/octet-stream\r\n\r\n") +
                                             std::string("\x00\xFF\x0A", 3) + "\r\n--0xKhTmLbOuNdArY--\r\n");

    // A name cannot close the parameter or start a header; an attachment holding the boundary
    // line would end the part early, so it is not added.
    platform::oslog::LogCapture log;
    TestUtilities::addAttachmentData(Data{'x'}, request, "", "a\"b\\c\r\nX-Evil: 1");
    // The quote, the backslash, CR and LF become %22, %5C, %0D and %0A, so the rest of the name
    // stays inside the quoted parameter.
    EXPECT_NE(text(request->httpBody()).find("filename=\"a%22b%5Cc%0D%0AX-Evil: 1\"\r\n"), std::string::npos);
    const std::string hostile = "data\r\n--0xKhTmLbOuNdArY--\r\nmore";
    TestUtilities::addAttachmentData(Data(hostile.begin(), hostile.end()), request, "", "x.bin");
    // A refused attachment also clears the body of the call before it, so an earlier file is not
    // sent in its place.
    EXPECT_FALSE(request->httpBody());
    EXPECT_TRUE(log.contains("holds the multipart boundary")) << log.text();
}

// Just the last extension counts, in any case: archive.tar.gz is judged by gz, run.JSON like json.
// A dot in a folder name, as in dir.d/file, is not an extension. Unknown or missing extensions
// give text/plain.
TEST_F(UploadRequestAndConfigTest, ReportFileTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "application/pdf"}, {"Results/2026/run.JSON", "application/json"},
        {"index.html", "text/html"},       {"archive.tar.gz", "application/gzip"},
        {"notes", "text/plain"},           {"data.unknownext", "text/plain"},
        {"dir.d/file", "text/plain"},      {"", "text/plain"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(trelmo::ReportUtilities::mimeTypeForFileName(name), type) << name;
    EXPECT_EQ(trelmo::ReportUtilities::mimeTypeForExtension("png"), "image/png");
    EXPECT_EQ(trelmo::ReportUtilities::mimeTypeForExtension(""), "text/plain");
}

TEST_F(UploadRequestAndConfigTest, PathsToStripInOrder) {
    using trelmo::PathUtilities;
    // The forms with /private come before the bare ones. Working through the list in order,
    // stripping a bare path first could leave a stray /private in the text.
    const std::vector<std::string> expected = {
        "/private" + PathUtilities::mobileCrashReporterPath(),
        "/private" + PathUtilities::rootCrashReporterPath(),
        "/private" + PathUtilities::wirelessCrashReporterPath(),
        "/private" + PathUtilities::varCrashReporterPath(),
        PathUtilities::mobileCrashReporterPath(),
        PathUtilities::rootCrashReporterPath(),
        PathUtilities::wirelessCrashReporterPath(),
        PathUtilities::audioPath(),
        PathUtilities::wrenlogPath(),
    };
    EXPECT_EQ(TestUtilities::generatePathsToStrip(), expected);
    // The expected list is built from the same path functions as the code under test, so one entry
    // is also compared with its literal text.
    EXPECT_EQ(expected[3], "/private/var/logs/CrashReporter");
}

// A configuration's settings: accepted keys only, the password to the credential store, the
// upload server only over https, and a stored password never left for another host.
TEST_F(UploadRequestAndConfigTest, ConfigurationSettings) {
    EXPECT_TRUE(TestUtilities::isConfig(Value(Dictionary{{"Settings", Dictionary{}}})));
    EXPECT_FALSE(TestUtilities::isConfig(Value(Dictionary{{"profile", 1}})));
    EXPECT_TRUE(TestUtilities::isProfile(Value(Dictionary{{"profile", 1}})));
    // Fixes the number of accepted keys; adding or removing one has to be a deliberate change here
    // as well.
    EXPECT_EQ(TestUtilities::configurationSettingsKeys().size(), 69u);

    settings().setDefaultsValue(Value("https://old.example.com/"), "serverURL");
    settings().setDefaultsValue(Value("old-secret"), "serverPassword");
    auto load = [](Dictionary s) { return TestUtilities::loadConfig(Value(Dictionary{{"Settings", std::move(s)}})); };

    platform::oslog::LogCapture log;
    struct Case {
        const char* name;
        Dictionary settings;
        std::optional<std::string> serverURL;  // afterwards
        std::optional<std::string> password;  // afterwards
    };
    // The rows build on each other: each starts from the address and password the row before it
    // left, so their order matters. Hosts are compared without regard to case, which is why
    // OLD.example.com keeps the password. Moving to other.example.com without a new password
    // removes the stored one, new-secret.
    const Case cases[] = {
        {"allowed and foreign keys", {{"logLevel", 3}, {"notAKey", "x"}}, "https://old.example.com/", "old-secret"},
        {"http server refused", {{"serverURL", "http://evil.example.com/"}}, "https://old.example.com/", "old-secret"},
        {"https without host", {{"serverURL", "https:///x"}}, "https://old.example.com/", "old-secret"},
        {"same host keeps the password",
         {{"serverURL", "https://OLD.example.com/v2"}},
         "https://OLD.example.com/v2",
         "old-secret"},
        {"new host with its password",
         {{"serverURL", "https://new.example.com/"}, {"serverPassword", "new-secret"}},
         "https://new.example.com/",
         "new-secret"},
        {"new host clears the password",
         {{"serverURL", "https://other.example.com/"}},
         "https://other.example.com/",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading reports success even when a key is refused; the refusal shows in the unchanged
        // settings and in the log.
        EXPECT_TRUE(load(c.settings));
        EXPECT_EQ(settings().serverURL(), c.serverURL);
        EXPECT_EQ(settings().serverPassword(), c.password);
    }
    // Set by the first row and still there, so the later configurations did not reset keys they do
    // not mention.
    EXPECT_EQ(settings().valueFromDefaultsForKey("logLevel"), Value(3));
    EXPECT_TRUE(settings().valueFromDefaultsForKey("notAKey").isNull());
    // The password lives in the credential store only, and is never logged.
    EXPECT_TRUE(settings().valueFromDefaultsForKey("serverPassword").isNull());
    EXPECT_EQ(log.text().find("new-secret"), std::string::npos);
    EXPECT_TRUE(log.contains("serverURL skipped")) << log.text();

    // A custom server must pass the host check.
    EXPECT_TRUE(load({{"ZykCustomServer", "https://evil.example.com/"}}));
    EXPECT_TRUE(settings().valueFromDefaultsForKey("ZykCustomServer").isNull());
    const std::string accepted = "https://jobs." + GlobalSettings::operatorDomain() + "/";
    EXPECT_TRUE(load({{"ZykCustomServer", accepted}}));
    EXPECT_EQ(settings().valueFromDefaultsForKey("ZykCustomServer"), Value(accepted));
}

// Custom inputs reach the parameters of tests that have not run; the first entry of a name wins;
// an empty list saves nothing.
TEST_F(UploadRequestAndConfigTest, ConfigurationCustomInputs) {
    // Makes a header whose test has one parameter bound to the input lampName, and returns that
    // parameter so its value can be checked after loading. The starting text stands for an
    // argument not yet filled in.
    auto bound = [&](const std::string& testName, std::int64_t status) {
        auto h = header(testName, status);
        h->setIndex(0);
        auto p = insert<trelmo::TestAPIParameter>();
        p->setCustomInputName(std::string("lampName"));
        p->setValue(std::string("argument-is-nil"));
        h->test()->setTestAPIParameters({p});
        return p;
    };
    auto notRun = bound("not run", 2);
    auto ran = bound("ran", 0);
    store().save();

    // An empty list: nothing saved (an unsaved change stays unsaved).
    header("pending");
    EXPECT_TRUE(TestUtilities::loadConfig(Value(Dictionary{{"Settings", Dictionary{}}, {"customInputs", Array{}}})));
    EXPECT_TRUE(context()->hasChanges());
    // Clears the pending change, so that the last check speaks of the second load alone.
    store().save();

    // Two entries share a name with different values, and the third names an input to which no
    // parameter is bound.
    const Array inputs{Value(Dictionary{{"name", "lampName"}, {"value", "Desk Lamp"}}),
                       Value(Dictionary{{"name", "lampName"}, {"value", "Second"}}),
                       Value(Dictionary{{"name", "other"}, {"value", "x"}})};
    // A configuration without a Settings entry is accepted as long as it brings custom inputs.
    EXPECT_TRUE(TestUtilities::loadConfig(Value(Dictionary{{"customInputs", inputs}})));
    EXPECT_EQ(notRun->value(), "Desk Lamp");
    // The test with result 0 keeps its old value, so what was recorded for a finished run is not
    // rewritten.
    EXPECT_EQ(ran->value(), "argument-is-nil");
    // This time there were inputs to apply, and the loader saved them itself.
    EXPECT_FALSE(context()->hasChanges());
}

}  // namespace
}  // namespace storetest
