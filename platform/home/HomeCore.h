#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// The homes this controller keeps, shared by every home manager of the process and stored in
// the data folder (Library/HomeData/homes.json).  Internal to the framework.
class HomeCore : public std::enable_shared_from_this<HomeCore> {
public:
    // The live store for the current data folder, or a new one loaded from it.
    static std::shared_ptr<HomeCore> acquire();

    std::vector<std::shared_ptr<DXHome>> homesLocked() const { return homes_; }
    void addManagerLocked(const std::weak_ptr<DXHomeManager>& manager);
    std::vector<std::shared_ptr<DXHomeManager>> managersLocked();
    std::shared_ptr<DXHome> addHomeLocked(const std::string& name);
    void removeHomeLocked(const std::shared_ptr<DXHome>& home);
    void setPrimaryLocked(const std::shared_ptr<DXHome>& home);
    // Writes homes.json; a failure is logged.
    void saveLocked();

    // A value changed on the accessory: reported where notifications are enabled.
    void deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value);

    // The accessory changed its services: its delegates hear of it.
    void deviceServicesChangedLocked(const std::string& deviceId);

    // Another controller removed the accessory: it leaves every home, whose delegates hear of it.
    void removeDeviceLocked(const std::string& deviceId);
    // The camera ended its streams by itself.
    void endStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error);

    // A stable identifier derived from another and a salt (services and characteristics).
    static std::string derivedIdentifier(const std::string& base, const std::string& salt);

private:
    void loadLocked();
    std::filesystem::path file_;
    std::vector<std::shared_ptr<DXHome>> homes_;
    std::vector<std::weak_ptr<DXHomeManager>> managers_;
    std::string ownerUserID_;
};

}  // namespace platform::home
