// Which results of a test have been sent where, the upload server's multipart request, and the
// device folders stripped from collected paths.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/GlobalSettings.h"
#include "framework/runtime/Logging.h"
#include "framework/runtime/PathUtilities.h"
#include "framework/store/DataManager.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UrlParts.h"
#include "platform/net/URLRequest.h"

namespace trelmo {

using platform::foundation::Data;

namespace {

// The sent states share one integer as bit flags. A null header or a missing value reads as 0,
// meaning nothing has been sent.
std::int32_t flagsOf(const std::shared_ptr<TestHeader>& header) {
    return header ? static_cast<std::int32_t>(header->mmsResultsSent().value_or(0)) : 0;
}

// The header must not be null; both callers check that first. The whole integer is written, so a
// caller has to pass the flags it wants kept along with its change.
void storeFlags(const std::shared_ptr<TestHeader>& header, std::int32_t flags) {
    header->setMmsResultsSent(static_cast<std::int64_t>(flags));
    // A failed save is logged by the store; the record keeps the change.
    DataManager::sharedInstance().saveContextAndWait(header->managedObjectContext());
}

// The file name inside the part's quoted parameter: '"', '\', CR and LF would end the
// parameter or the header line, so they are percent-encoded.
std::string quotedFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') {
            out += '%';
            // The high and the low half of the byte each give one hex digit: a quote, 0x22,
            // becomes %22 and a carriage return, 0x0D, becomes %0D.
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

void append(Data& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

}  // namespace

bool TestUtilities::getMMSSentStatusForRootHeader(const std::shared_ptr<TestHeader>& header) {
    return (flagsOf(header) & kSentAsMessage) != 0;
}

bool TestUtilities::getFTPUploadStatusForRootHeader(const std::shared_ptr<TestHeader>& header) {
    return (flagsOf(header) & kUploadedToServer) != 0;
}

bool TestUtilities::getCBLogsUploadStatusForRootHeader(const std::shared_ptr<TestHeader>& header) {
    return (flagsOf(header) & kCBLogsUploaded) != 0;
}

void TestUtilities::updateUploadStatus(bool uploaded, const std::shared_ptr<TestHeader>& header) {
    if (!header) return;
    const std::int32_t flags = flagsOf(header);
    // Setting adds one bit and leaves the rest alone. Clearing keeps just the two flags named
    // here, so any bit outside them is dropped as well.
    storeFlags(header, uploaded ? (flags | kUploadedToServer) : (flags & (kSentAsMessage | kCBLogsUploaded)));
}

void TestUtilities::updateCBLogsUploadStatus(bool uploaded, const std::shared_ptr<TestHeader>& header) {
    if (!header) return;
    const std::int32_t flags = flagsOf(header);
    // Unlike the upload flag above, clearing here removes this one bit and keeps all the others.
    storeFlags(header, uploaded ? (flags | kCBLogsUploaded) : (flags & ~kCBLogsUploaded));
}

bool TestUtilities::uploadCBLogsForHeader(const std::shared_ptr<TestHeader>&) { return true; }

std::shared_ptr<platform::net::URLRequest> TestUtilities::createURLRequestforUploadPath(const std::string& path) {
    auto& settings = GlobalSettings::sharedSettings();
    // The address and the path are joined as they are, with no slash put between them, so one of
    // the two has to bring it.
    auto url = platform::foundation::urlFromString(settings.serverURL().value_or("") + path);
    auto request = std::make_shared<platform::net::URLRequest>(url);
    request->setHTTPMethod("POST");
    // A text that gives no URL also fails this test, so the request is then made without an
    // Authorization value.
    if (url && platform::foundation::urlScheme(*url) == std::optional<std::string>("https")) {
        // Never over a plain connection: the credentials would travel in the clear.
        const std::string credentials =
            settings.serverUsername().value_or("") + ":" + settings.serverPassword().value_or("");
        request->setValue("Basic " + platform::foundation::text::base64Encode(credentials), "Authorization");
    }
    // The boundary must be the constant that addAttachmentData writes between the parts, or the
    // server could not split the body.
    request->addValue(std::string("multipart/form-data; boundary=") + kMultipartBoundary, "Content-Type");
    return request;
}

// Builds a complete body of one part, closing line included, and sets it on the request. A further
// call therefore replaces the attachment instead of adding a second part.
void TestUtilities::addAttachmentData(const Data& data, const std::shared_ptr<platform::net::URLRequest>& request,
                                      const std::string&, const std::string& fileName) {
    if (!request) return;
    const std::string boundaryLine = std::string("\r\n--") + kMultipartBoundary;
    // Data containing the delimiter would end the part early on the server, so such an attachment
    // is refused and logged. The delimiter includes the line break before the dashes, which is why
    // the search does too.
    if (std::search(data.begin(), data.end(), boundaryLine.begin(), boundaryLine.end()) != data.end()) {
        // Clears any body set earlier, so the request does not go out with a previous attachment
        // in place of the refused one.
        request->setHTTPBody(std::nullopt);
        test_utilities::logLine("Attachment " + quotedFileName(fileName) +
                                " not added: it holds the multipart boundary");
        return;
    }
    Data body;
    append(body, boundaryLine + "\r\n");
    append(body, "Content-Disposition: form-data; filename=\"" + quotedFileName(fileName) + "\"\r\n");
    // The empty line made by the second line break ends the part's headers; the bytes after it are
    // the attachment itself, unencoded.
    append(body, "Content-Type: application/octet-stream\r\n\r\n");
    body.insert(body.end(), data.begin(), data.end());
    // The two dashes after the boundary mark the end of the whole body, not the start of another
    // part.
    append(body, boundaryLine + "--\r\n");
    request->setHTTPBody(std::move(body));
}

// On Apple systems /var is a link into /private, so the same folder can turn up under either
// spelling. The longer forms come first: a prefixed path contains the plain one, and replacing the
// plain one first would leave a stray "/private" behind.
std::vector<std::string> TestUtilities::generatePathsToStrip() {
    return {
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
}

}  // namespace trelmo
