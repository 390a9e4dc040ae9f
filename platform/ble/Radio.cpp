/*
 * Holds the shared radio: its state, the current advertisement of each publisher, and weak
 * references to the attached managers and scanners. advertise() pushes a change to the scanners,
 * while setState() informs the managers and, on power-on, replays the stored advertisements to
 * scanners still scanning. Receivers are collected under the mutex but called after it is
 * released, since they may call back into the radio.
 */
#include "platform/ble/Radio.h"

#include <algorithm>

#include "platform/ble/CentralManager.h"
#include "platform/ble/NQDomora.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Text.h"

namespace platform::ble {

Radio& Radio::shared() {
    // The advertisements belong to their publishers (the simulator sends its own again at its
    // reset), so the test reset only switches the radio back on.
    static foundation::ProcessWide<Radio> radio([] { return Radio(); }, "platform.ble radio",
                                                [](Radio& r) { r.setState(CentralManagerState::PoweredOn); });
    return *radio;
}

CentralManagerState Radio::state() const {
    std::lock_guard lock(m_);
    return state_;
}

void Radio::setState(CentralManagerState state) {
    std::vector<std::shared_ptr<CentralManager>> managers;
    {
        std::lock_guard lock(m_);
        if (state_ == state) return;
        state_ = state;
        std::erase_if(managers_, [](const std::weak_ptr<CentralManager>& w) { return w.expired(); });
        for (const auto& w : managers_) {
            if (auto m = w.lock()) managers.push_back(std::move(m));
        }
    }
    for (const auto& m : managers) m->radioSwitched(state);
    if (state != CentralManagerState::PoweredOn) return;
    // Back on: scanners that kept scanning hear what is sent now.
    std::vector<std::shared_ptr<NQDomora>> scanners;
    {
        std::lock_guard lock(m_);
        for (const auto& w : scanners_) {
            if (auto s = w.lock()) scanners.push_back(std::move(s));
        }
    }
    // advertisements() takes m_ itself, so it runs after the block above has let the lock go.
    const auto heard = advertisements();
    for (const auto& s : scanners) {
        if (s->state() != NQDomora::kStateScanning) continue;
        for (const auto& h : heard) s->report(h);
    }
}

// The caller holds m_. A publisher gets its identifier on first use and keeps it, even across
// withdraw(), which leaves peripherals_ alone.
std::string Radio::peripheralIdentifierLocked(const std::string& publisher) {
    auto it = peripherals_.find(publisher);
    if (it == peripherals_.end()) it = peripherals_.emplace(publisher, foundation::text::uuidString()).first;
    return it->second;
}

std::string Radio::peripheralIdentifier(const std::string& publisher) {
    std::lock_guard lock(m_);
    return peripheralIdentifierLocked(publisher);
}

void Radio::advertise(const std::string& publisher, Advertisement advertisement) {
    std::vector<std::shared_ptr<NQDomora>> scanners;
    Heard heard;
    {
        std::lock_guard lock(m_);
        auto it = advertisements_.find(publisher);
        if (it != advertisements_.end() && it->second == advertisement) return;
        advertisements_[publisher] = advertisement;
        // The advertisement is stored before this check, so one sent while the radio is off is
        // kept and heard at the next power-on.
        if (state_ != CentralManagerState::PoweredOn) return;
        heard = Heard{peripheralIdentifierLocked(publisher), std::move(advertisement)};
        std::erase_if(scanners_, [](const std::weak_ptr<NQDomora>& w) { return w.expired(); });
        for (const auto& w : scanners_) {
            if (auto s = w.lock()) scanners.push_back(std::move(s));
        }
    }
    for (const auto& s : scanners) s->report(heard);
}

// Scanners are not told, and reports already queued still go out. Sending the same content again
// afterwards counts as a change and is reported.
void Radio::withdraw(const std::string& publisher) {
    std::lock_guard lock(m_);
    advertisements_.erase(publisher);
}

std::optional<Advertisement> Radio::advertisement(const std::string& publisher) const {
    std::lock_guard lock(m_);
    auto it = advertisements_.find(publisher);
    if (it == advertisements_.end()) return std::nullopt;
    return it->second;
}

// Empty unless powered on, so a scan begun while the radio is off hears nothing until setState()
// replays. Not const, because a publisher stored during that time may get its identifier here.
std::vector<Radio::Heard> Radio::advertisements() {
    std::lock_guard lock(m_);
    std::vector<Heard> all;
    if (state_ != CentralManagerState::PoweredOn) return all;
    for (const auto& [publisher, advertisement] : advertisements_)
        all.push_back(Heard{peripheralIdentifierLocked(publisher), advertisement});
    return all;
}

void Radio::attach(const std::shared_ptr<CentralManager>& manager) {
    CentralManagerState now;
    {
        std::lock_guard lock(m_);
        std::erase_if(managers_, [](const std::weak_ptr<CentralManager>& w) { return w.expired(); });
        managers_.push_back(manager);
        // Read under the same lock that adds the manager, so a concurrent switch is either in this
        // value or finds the manager in the list.
        now = state_;
    }
    manager->radioSwitched(now);
}

// Nothing is replayed here; a scanner fetches what is on air when its scan begins.
void Radio::attach(const std::shared_ptr<NQDomora>& scanner) {
    std::lock_guard lock(m_);
    std::erase_if(scanners_, [](const std::weak_ptr<NQDomora>& w) { return w.expired(); });
    scanners_.push_back(scanner);
}

}  // namespace platform::ble
