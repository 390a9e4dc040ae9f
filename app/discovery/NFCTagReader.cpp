/*
 * Turns detected NFC tags into the engine's setup URL. One reader is kept as the engine's session
 * delegate; on a detection it connects to each tag in turn, reads its records, looks for the setup
 * scheme in the decoded text and stores the URL that begins there. A URL that could be made also
 * signals the engine's semaphore, after it is stored, so the waiter finds it. Failures are only
 * logged. Once a connected tag is handled, both sessions are asked to end, whether or not a URL
 * was found.
 */
#include "app/discovery/NFCTagReader.h"

#include <mutex>
#include <string>

#include "app/discovery/SetupSecrets.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/UrlParts.h"

namespace vetrix {

namespace {

// Upper case for the scheme search, byte for byte, so that positions stay those of the token.
std::string upperAscii(std::string text) {
    // A plain range test keeps the locale out of it and leaves bytes outside a to z untouched.
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

// A delegate that is absent or of another type is replaced by a new reader; an existing reader is
// returned as it is.
std::shared_ptr<NFCTagReader> NFCTagReader::of(VTDDomora& engine) {
    // One check-and-make at a time, so that two starts keep one reader.
    static std::mutex making;
    std::lock_guard lock(making);
    if (auto reader = std::dynamic_pointer_cast<NFCTagReader>(engine.readerSessionDelegate())) return reader;
    auto reader = std::make_shared<NFCTagReader>(engine.weak_from_this());
    engine.setReaderSessionDelegate(reader);
    return reader;
}

void NFCTagReader::readerSessionDidDetectTags(const std::shared_ptr<platform::nfc::TPReaderSession>& session,
                                              const std::vector<std::shared_ptr<platform::nfc::TPTag>>& tags) {
    // The strong pointer keeps the engine alive for the whole loop.
    auto engine = engine_.lock();
    if (!engine || !session) return;
    auto log = [&](const std::string& line) { (void)engine->displayUserLog(line, VTDDomora::kLogHeading); };
    for (const auto& tag : tags) {
        const std::string shownTag = tag ? tag->description() : enginelog::kNull;
        if (auto connected = session->connectTag(tag); !connected) {
            log("Unable to connect to tag: " + shownTag + ". Error = " + enginelog::describe(connected.error()));
            // Skips the session ends below too, so a tag that fails to connect leaves both
            // sessions open for another.
            continue;
        }
        bool readable = false;
        bool writable = false;
        session->checkNdefSupports(readable, writable);
        engine->setIsWritable(writable);
        // Stays empty when the read fails: the record loop is passed over, but the disconnect and
        // the session ends still run.
        std::vector<platform::nfc::NdefRecord> records;
        if (auto message = session->ndefRead()) {
            records = message->records;
        } else {
            log("Unable to read tag: " + shownTag + ". Error = " + enginelog::describe(message.error()));
        }
        for (const auto& record : records) {
            const std::string token = record.decode();
            log("Read token: " + setupsecrets::maskedText(token));
            const auto at = upperAscii(token).find(kScheme);
            if (at == std::string::npos) {
                log("Invalid setup string: Does not follow x-dx scheme: " + setupsecrets::maskedText(token));
                continue;
            }
            // The URL replaces what the engine held, also when none can be made of the token.
            const auto url = platform::foundation::urlFromString(std::string_view(token).substr(at));
            // With several matching records the last one decides, even if it clears the URL.
            engine->setSetupURL(url);
            if (!url) {
                log("Read setup string, but setup URL is nil");
                continue;
            }
            log("Setup URL = " + setupsecrets::maskedPayload(url->text));
            if (auto semaphore = engine->timerFiredSemaphore()) semaphore->signal();
        }
        if (auto disconnected = session->disconnectTag(); !disconnected)
            log("Failed to disconnect tag with error:" + enginelog::describe(disconnected.error()));
        std::weak_ptr<VTDDomora> weak = engine;
        // Keeps the bare pointer until the session has ended, so pass string literals only. The
        // weak engine lets a late end go unlogged instead of prolonging the engine's life.
        auto logLater = [weak](const char* line) {
            return [weak, line] {
                if (auto e = weak.lock()) (void)e->displayUserLog(line, VTDDomora::kLogHeading);
            };
        };
        if (auto reader = engine->taplineReaderSession()) reader->endSession(logLater("NFC Reader Session ended"));
        if (auto overall = engine->overallSession()) overall->endSession(logLater("NFC Overall Session ended"));
    }
}

void NFCTagReader::readerSessionDidEndUnexpectedly(const std::shared_ptr<platform::nfc::TPReaderSession>& session) {
    auto engine = engine_.lock();
    if (!engine) return;
    (void)engine->displayUserLog(
        "NFC Reader Session Ended Unexpectedly: " + (session ? session->description() : std::string(enginelog::kNull)),
        VTDDomora::kLogHeading);
}

}  // namespace vetrix
