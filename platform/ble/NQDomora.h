#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ble/Radio.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"

namespace platform::ble {

// The scan data's duty-cycle key.
inline constexpr const char* NQDomoraScanDutyCycle = "NQDomoraScanDutyCycle";

class NQDomoraDelegate {
public:
    virtual ~NQDomoraDelegate() = default;
    // An advertisement seen while scanning: the device's identifier (UUID text) and the
    // advertisement dictionary (kAdvertisementDataManufacturerDataKey, kAdvertisementDataLocalNameKey).
    virtual void domoraFoundDevice(const std::shared_ptr<NQDomora>& scanner, const std::string& device,
                                   const foundation::Value& advertisementData) = 0;
};

// The proximity scanner: scans for peripherals' advertisements and reports each one to its
// delegate on its queue, all those sent at the moment the scan begins and then every change, for
// as long as it scans and the radio is on.  A stop voids the reports still queued.
//
// Which scanning operations a scanner answers depends on the platform release: the pair that
// takes a scan type, the single-call pair, or both.  Ask respondsTo() before calling one;
// calling an operation the scanner lacks is a programming error (a debug check) and does nothing.
class NQDomora : public std::enable_shared_from_this<NQDomora> {
public:
    enum class Operation { StartScanningWithDataForType, StartScanningWithData, StopScanningForType, StopScanning };
    // The operations scanners offer.
    enum class Offers { BothPairs, SingleCallPair, Nothing };
    static constexpr std::int64_t kStateIdle = 1;
    static constexpr std::int64_t kStateScanning = 3;

    // initWithDelegate:queue:, offering what newScannersOffer() says.  The delegate is held weakly.
    static std::shared_ptr<NQDomora> make(std::weak_ptr<NQDomoraDelegate> delegate,
                                          std::shared_ptr<dispatch::Queue> queue);
    static std::shared_ptr<NQDomora> make(std::weak_ptr<NQDomoraDelegate> delegate,
                                          std::shared_ptr<dispatch::Queue> queue, Offers offers);
    // Tests: what scanners made from now on offer (the test reset: both pairs), and whether they
    // can be made at all (refused: make() gives none).
    static void setNewScannersOffer(Offers offers);
    static Offers newScannersOffer();
    static void setCreationRefused(bool refused);

    bool respondsTo(Operation operation) const;
    // kStateScanning while a scan of any type runs, else kStateIdle.
    std::int64_t state() const;

    void startScanningWithData(const foundation::Value& data, std::int64_t type);
    void startScanningWithData(const foundation::Value& data);
    void stopScanningForType(std::int64_t type);
    void stopScanning();

    // Tests: each scanning call made so far, as "<operation name>[ <type>]", and the last scan data.
    std::vector<std::string> calls() const;
    foundation::Value lastScanData() const;

private:
    friend class Radio;
    NQDomora(std::weak_ptr<NQDomoraDelegate> delegate, std::shared_ptr<dispatch::Queue> queue, Offers offers)
        : delegate_(std::move(delegate)), queue_(std::move(queue)), offers_(offers) {}
    // Whether a start or stop may run; records the call either way.
    bool accept(Operation operation, const std::string& call);
    // Scan types now running: -1 stands for the single-call scan of every type.
    void begin(std::int64_t type, const foundation::Value& data);
    void end(std::int64_t type);
    // Queues a report of one advertisement for the current scan.
    void report(const Radio::Heard& heard);
    void reportLocked(const Radio::Heard& heard);

    std::weak_ptr<NQDomoraDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    const Offers offers_;
    mutable std::mutex m_;
    std::set<std::int64_t> running_;
    std::uint64_t generation_ = 0;  // one more at each scan begun and each scan ended
    std::vector<std::string> calls_;
    foundation::Value scanData_;
};

}  // namespace platform::ble
