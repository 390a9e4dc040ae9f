/*
 * Turns the radio's advertisements into delegate calls while at least one scan type is running.
 * Each start or stop passes accept(), which logs it and checks it against what the scanner offers;
 * begin() or end() then edits the set of running types. Reports are queued by begin() for what is
 * already on air and by the Radio for later changes. One mutex guards the set, the generation, the
 * log and the scan data, and it is released before the delegate is called.
 */
#include "platform/ble/NQDomora.h"

#include <atomic>

#include "platform/ble/CentralManager.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/ProcessWide.h"

namespace platform::ble {

namespace {

std::atomic<int> gNewScannersOffer{static_cast<int>(NQDomora::Offers::BothPairs)};
std::atomic<bool> gScannersRefused{false};
const foundation::TestResetRegistration kResetScannerOffers("platform.ble scanner offers", [] {
    gNewScannersOffer.store(static_cast<int>(NQDomora::Offers::BothPairs));
    gScannersRefused.store(false);
});

// Lives in the same set as the caller's types, so a typed stop given -1 clears every type too.
constexpr std::int64_t kEveryType = -1;

const char* operationName(NQDomora::Operation operation) {
    switch (operation) {
        case NQDomora::Operation::StartScanningWithDataForType:
            return "startScanningWithData:forType:";
        case NQDomora::Operation::StartScanningWithData:
            return "startScanningWithData:";
        case NQDomora::Operation::StopScanningForType:
            return "stopScanningForType:";
        default:
            return "stopScanning";
    }
}

}  // namespace

void NQDomora::setNewScannersOffer(Offers offers) { gNewScannersOffer.store(static_cast<int>(offers)); }
NQDomora::Offers NQDomora::newScannersOffer() { return static_cast<Offers>(gNewScannersOffer.load()); }
void NQDomora::setCreationRefused(bool refused) { gScannersRefused.store(refused); }

std::shared_ptr<NQDomora> NQDomora::make(std::weak_ptr<NQDomoraDelegate> delegate,
                                         std::shared_ptr<dispatch::Queue> queue) {
    return make(std::move(delegate), std::move(queue), newScannersOffer());
}

std::shared_ptr<NQDomora> NQDomora::make(std::weak_ptr<NQDomoraDelegate> delegate,
                                         std::shared_ptr<dispatch::Queue> queue, Offers offers) {
    if (gScannersRefused.load()) return nullptr;
    if (!queue) queue = dispatch::Queue::main();
    std::shared_ptr<NQDomora> scanner(new NQDomora(std::move(delegate), std::move(queue), offers));
    Radio::shared().attach(scanner);
    return scanner;
}

bool NQDomora::respondsTo(Operation operation) const {
    switch (offers_) {
        case Offers::BothPairs:
            return true;
        case Offers::SingleCallPair:
            return operation == Operation::StartScanningWithData || operation == Operation::StopScanning;
        default:
            return false;
    }
}

std::int64_t NQDomora::state() const {
    std::lock_guard lock(m_);
    return running_.empty() ? kStateIdle : kStateScanning;
}

// Logs before checking, so calls() also lists the operations that were turned down.
bool NQDomora::accept(Operation operation, const std::string& call) {
    {
        std::lock_guard lock(m_);
        calls_.push_back(call);
    }
    const bool offered = respondsTo(operation);
    PLATFORM_DEBUG_ASSERT(offered, std::string("the proximity scanner does not answer ") + operationName(operation));
    return offered;
}

void NQDomora::startScanningWithData(const foundation::Value& data, std::int64_t type) {
    if (!accept(Operation::StartScanningWithDataForType,
                std::string(operationName(Operation::StartScanningWithDataForType)) + " " + std::to_string(type)))
        return;
    begin(type, data);
}

void NQDomora::startScanningWithData(const foundation::Value& data) {
    if (!accept(Operation::StartScanningWithData, operationName(Operation::StartScanningWithData))) return;
    begin(kEveryType, data);
}

void NQDomora::stopScanningForType(std::int64_t type) {
    if (!accept(Operation::StopScanningForType,
                std::string(operationName(Operation::StopScanningForType)) + " " + std::to_string(type)))
        return;
    end(type);
}

void NQDomora::stopScanning() {
    if (!accept(Operation::StopScanning, operationName(Operation::StopScanning))) return;
    end(kEveryType);
}

// Only the step from no running type to one opens a new generation and replays what is on air.
// Starting type 2 while type 1 runs replaces the scan data and adds the type, but replays nothing
// and leaves queued reports valid.
void NQDomora::begin(std::int64_t type, const foundation::Value& data) {
    bool began = false;
    {
        std::lock_guard lock(m_);
        scanData_ = data;
        began = running_.empty();
        running_.insert(type);
        if (began) ++generation_;
    }
    // m_ has to be free by now: report() locks it again, and std::mutex is not recursive.
    if (!began) return;
    // A scan that begins hears every advertisement sent now.
    for (const auto& heard : Radio::shared().advertisements()) report(heard);
}

// With types 1 and 2 running, ending 1 leaves 2 and the generation alone, so queued reports still
// go out; ending 2 as well raises the generation and voids them. A single-call scan is stored as
// -1, so ending type 1 does not stop it.
void NQDomora::end(std::int64_t type) {
    std::lock_guard lock(m_);
    if (type == kEveryType) {
        running_.clear();
    } else {
        running_.erase(type);
    }
    if (running_.empty()) ++generation_;
}

void NQDomora::report(const Radio::Heard& heard) {
    std::lock_guard lock(m_);
    reportLocked(heard);
}

void NQDomora::reportLocked(const Radio::Heard& heard) {
    // The Radio passes a changed advertisement to idle scanners too; they drop it here.
    if (running_.empty()) return;
    foundation::Dictionary advertisement;
    advertisement[kAdvertisementDataManufacturerDataKey] = foundation::Value(heard.advertisement.manufacturerData);
    if (heard.advertisement.localName)
        advertisement[kAdvertisementDataLocalNameKey] = foundation::Value(*heard.advertisement.localName);
    queue_->async([weak = weak_from_this(), generation = generation_, device = heard.peripheral,
                   data = foundation::Value(std::move(advertisement))] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->m_);
            // The generation catches a quick restart that the empty check would miss. A report
            // queued in generation 1, followed by a stop (2) and a new start (3), finds a running
            // scan but is dropped because 3 differs from 1.
            if (self->generation_ != generation || self->running_.empty()) return;
        }
        // Called with m_ released, so the delegate may start or stop the scanner from inside the
        // callback.
        if (auto delegate = self->delegate_.lock()) delegate->domoraFoundDevice(self, device, data);
    });
}

std::vector<std::string> NQDomora::calls() const {
    std::lock_guard lock(m_);
    return calls_;
}

foundation::Value NQDomora::lastScanData() const {
    std::lock_guard lock(m_);
    return scanData_;
}

}  // namespace platform::ble
