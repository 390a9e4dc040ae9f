// The engine's Bluetooth LE radio: the central manager and the proximity scanner it holds, and
// their delegate calls, which run on the engine's workQueue.
#include "app/engine/VTDDomora.h"

namespace vetrix {

VTDDomora::CentralManagerRef VTDDomora::centralManager() const { return read(centralManager_); }
void VTDDomora::setCentralManager(CentralManagerRef manager) { keep(centralManager_, std::move(manager)); }
VTDDomora::ScannerRef VTDDomora::nqDomora() const { return read(nqDomora_); }
void VTDDomora::setNqDomora(ScannerRef scanner) { keep(nqDomora_, std::move(scanner)); }
void VTDDomora::setAdvertisementHandler(AdvertisementHandler handler) {
    keep(advertisementHandler_, std::move(handler));
}

void VTDDomora::centralManagerDidUpdateState(const CentralManagerRef& central) {
    const auto own = centralManager();
    if (!own || own->state() != platform::ble::CentralManagerState::PoweredOn) return;
    setCentralManager(central);
    if (auto semaphore = centralManagerDidUpdateStateSemaphore()) semaphore->signal();
}

void VTDDomora::domoraFoundDevice(const ScannerRef&, const std::string& device, const Value& advertisementData) {
    if (const auto handler = read(advertisementHandler_)) handler(*this, device, advertisementData);
}

}  // namespace vetrix
