// The engine's accessory browser: finding an unpaired accessory by name before it is added to a
// home.  The browser's delegate callback (with the home framework callbacks) stores a match in
// foundAccessory and signals foundDeviceSemaphore; the operations here wait for that on the
// platform clock.
#include <chrono>
#include <cmath>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/Text.h"

namespace vetrix {

using platform::dispatch::Clock;
using platform::dispatch::Semaphore;
using platform::home::DXAccessory;
using platform::home::DXAccessoryBrowser;

namespace {

// A number of seconds with its fraction, as a platform-clock duration (NaN and negatives: none).
Clock::Duration fractionalSeconds(const platform::foundation::Value& seconds) {
    const double s = seconds.numberOr(0);
    if (!(s > 0)) return Clock::Duration::zero();
    const std::chrono::duration<double> d(s);
    if (d >= std::chrono::duration<double>(Clock::Duration::max())) return Clock::Duration::max();
    return std::chrono::duration_cast<Clock::Duration>(d);
}

// The first accessory found so far named exactly `name`, with the scan's log lines.
std::shared_ptr<DXAccessory> scanExactly(const DXAccessoryBrowser& browser, const std::string& name,
                                         const std::string& prefix) {
    for (const auto& a : browser.discoveredAccessories()) {
        const std::string found = a->name();
        enginelog::general("Domora: " + prefix + "Cycling through previously discovered accessories, found accessory with name " +
                   found);
        if (found == name) {
            enginelog::general("Domora: " + prefix + "Found accessory with name in previously discovered accessories " + name);
            return a;
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<DXAccessoryBrowser> VTDDomora::createAccessoryBrowser() {
    auto browser = DXAccessoryBrowser::make();
    browser->setDelegate(weak_from_this());
    return browser;
}

std::shared_ptr<DXAccessory> VTDDomora::startSearchingForNewAccessories(const std::shared_ptr<DXAccessoryBrowser>& browser,
                                                                        const std::optional<std::string>& name,
                                                                        const Value& timeout) {
    setFoundAccessory(nullptr);
    if (!name || !browser) return nullptr;
    setAccessorySearchName(name);
    browser->startSearchingForNewAccessories();
    enginelog::general("Domora: Starting search for unpaired accessory with name " + *name);
    displayUserLog("Searching for unpaired accessory '" + *name + "'...", kLogHeading);

    if (auto match = scanExactly(*browser, *name, "")) {
        displayUserLog("Found accessory '" + *name + "'", kLogHeading);
        browser->stopSearchingForNewAccessories();
        return match;
    }
    enginelog::general("Domora: " + *name + " not found in previously discovered accessory, lets wait for browse to finish");

    // The semaphore is shared with the radio scans of discovery: a signal one of their waits left
    // behind is taken here without ending the wait.  Only a match (foundAccessory) or the time-out
    // ends it; then one more second for the browser.
    const SemaphoreRef found = foundDeviceSemaphore();
    const Clock::TimePoint deadline = platform::dispatch::clock().deadlineAfter(secondsDuration(integerValue(timeout)));
    for (;;) {
        const Clock::TimePoint now = platform::dispatch::clock().now();
        if (now >= deadline) break;
        if (!found->waitFor(deadline - now)) break;
        if (foundAccessory()) break;
    }
    (void)found->waitFor(std::chrono::seconds(1));

    if (auto match = foundAccessory()) {
        enginelog::general("Domora: Found accessory via browse with name " + *name);
        displayUserLog("Found accessory '" + *name + "'", kLogHeading);
        return match;
    }
    setAccessorySearchName(std::nullopt);
    enginelog::general("Domora: Stopped browse for unpaired accessories");
    enginelog::general("Domora: POST Starting search for unpaired accessory with name " + *name);
    if (auto match = scanExactly(*browser, *name, "POST ")) {
        displayUserLog("Found accessory '" + *name + "'", kLogHeading);
        return match;
    }
    return foundAccessory();
}

std::shared_ptr<DXAccessory> VTDDomora::startBrowsingForNewAccessories(const std::shared_ptr<DXAccessoryBrowser>& browser,
                                                                       const std::optional<std::string>& name,
                                                                       const Value& browseTime) {
    setFoundAccessory(nullptr);
    const std::string shown = name.value_or("(null)");
    enginelog::general("Domora: " + shown + " not found in previously discovered accessory, start browsing");
    setAccessorySearchName(name);
    if (browser) browser->startSearchingForNewAccessories();

    // Nothing signals this wait: it lasts the whole browse time.
    (void)Semaphore::make()->waitFor(fractionalSeconds(browseTime));

    setAccessorySearchName(std::nullopt);
    enginelog::general("Domora: Stopped browse for unpaired accessories");
    if (browser && name) {
        for (const auto& a : browser->discoveredAccessories()) {
            const std::string found = a->name();
            enginelog::general("Domora: Checking discovered accessories, found accessory with name " + found + " after browse");
            if (platform::foundation::text::equalsIgnoringCase(found, *name)) {
                enginelog::general("Domora: Found accessory with name in previously discovered accessories " + *name +
                           " after browse");
                return a;
            }
        }
    }
    return foundAccessory();
}

void VTDDomora::stopAndReleaseAccessoryBrowser(const std::shared_ptr<DXAccessoryBrowser>& browser) {
    if (browser) browser->stopSearchingForNewAccessories();
    enginelog::general("Domora: Stopped search for unpaired accessories");
}

}  // namespace vetrix
