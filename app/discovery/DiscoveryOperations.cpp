#include "app/discovery/DiscoveryOperations.h"

#include <memory>
#include <mutex>

#include "app/discovery/DMAccessoryQROrSetupCodeReaderViewController.h"
#include "app/discovery/ZOVPayload.h"
#include "app/engine/TestScreen.h"
#include "app/engine/Utilities.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/NotificationCenter.h"

namespace vetrix {

using platform::dispatch::Queue;
using platform::foundation::NotificationCenter;
using Reader = DMAccessoryQROrSetupCodeReaderViewController;

namespace {

constexpr std::int64_t kSetupIDLength = 4;

// The text's length in 16-bit units, as the platform's texts count; a byte that starts no
// well-formed UTF-8 sequence counts one.
std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > text.size()) n = 1;
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

}  // namespace

trelmo::Response DiscoveryOperations::verifyFormatWithPayload(const ZOVPayload& payload) {
    const std::string setupID = payload.setupID.value_or("");
    const std::int64_t length = utf16Length(setupID);
    if (length != kSetupIDLength)
        return VTDDomora::errorResponseWithMessage("Setup ID length should be " + std::to_string(kSetupIDLength) +
                                                   ", not " + std::to_string(length));
    if (!isThisAlphaNumeric(setupID))
        return VTDDomora::errorResponseWithMessage("Setup ID is not alphanumberic: " + setupID);
    return Response(platform::foundation::Value("Setup ID has the correct format"));
}

void DiscoveryOperations::presentQROrSetupCodeCameraReader(bool shouldScanQRCode, bool shouldScanSetupCode,
                                                           std::string& setupCode, std::optional<Error>& error) {
    // The screen is the main queue's from its birth.
    std::shared_ptr<Reader> screen;
    Queue::main()->sync([&] {
        screen = std::make_shared<Reader>();
        screen->shouldScanQRCode = shouldScanQRCode;
        screen->shouldScanSetupCode = shouldScanSetupCode;
    });

    // What the observer hands over; it outlives a late notification.
    struct Result {
        std::mutex m;
        bool received = false;
        std::string text;
        std::optional<Error> error;
    };
    auto result = std::make_shared<Result>();
    auto semaphore = std::make_shared<platform::dispatch::Semaphore>(0);
    auto deliver = [result, semaphore](std::string text, std::optional<Error> e) {
        {
            std::lock_guard lock(result->m);
            if (result->received) return;  // the first result of the presentation counts
            result->received = true;
            result->text = std::move(text);
            result->error = std::move(e);
        }
        semaphore->signal();
    };
    // Only this presentation's screen is heard: a late result of an earlier screen is not its.
    const void* sender = screen.get();
    auto& center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver(Reader::kDismissedNotification, sender,
                                          [deliver](const platform::foundation::Notification& n) {
                                              auto text = n.userInfo.find(Reader::kResultTextKey);
                                              auto e = n.userInfo.find(Reader::kResultErrorKey);
                                              deliver(text != n.userInfo.end() ? text->second.textOr("") : "",
                                                      e != n.userInfo.end() ? Error::fromValue(e->second)
                                                                            : std::nullopt);
                                          });

    auto failWith = [deliver](const char* text) {
        deliver("", Error(VTDDomora::kErrorDomain, VTDDomora::kErrorCodeFailed, {{"desc", text}}));
    };
    Queue::main()->async([testScreen = engine_.testVC(), screen, failWith] {
        if (!testScreen) return failWith(kNoScreenText);
        testScreen->presentViewController(screen, true, nullptr);
        // The toolkit presents at once; a presentation that did not happen leaves no presenter.
        if (!screen->presentingViewController()) failWith(kNotPresentedText);
    });

    semaphore->wait();
    {
        std::lock_guard lock(result->m);
        setupCode = result->text;
        error = result->error;
    }
    center.removeObserver(token);
    // The screen's views are the main queue's: it goes there.
    Queue::main()->async([screen = std::move(screen)] {});
}

}  // namespace vetrix
