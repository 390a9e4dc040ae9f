#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::home {

// The regions of the location layer that a location event watches: a circle on the map or the
// reach of a beacon.  Each has an identifier and says whether entering it, leaving it or both
// are reported.  Value types: copy freely.
class LocationRegion {
public:
    virtual ~LocationRegion() = default;

    const std::string& identifier() const { return identifier_; }
    bool notifyOnEntry() const { return notifyOnEntry_; }
    void setNotifyOnEntry(bool notify) { notifyOnEntry_ = notify; }
    bool notifyOnExit() const { return notifyOnExit_; }
    void setNotifyOnExit(bool notify) { notifyOnExit_ = notify; }

    // One line for logs, e.g. circular region "Office": centre 52.500000, 13.400000, radius
    // 100.00 m, notify on entry YES, notify on exit NO.
    virtual std::string description() const = 0;
    // The region as a location event keeps it and homes.json stores it: a dictionary with "kind"
    // ("circle" or "beacon"), "identifier", "notifyOnEntry", "notifyOnExit" and the kind's own
    // entries.
    virtual foundation::Value toValue() const = 0;

protected:
    explicit LocationRegion(std::string identifier) : identifier_(std::move(identifier)) {}
    LocationRegion(const LocationRegion&) = default;
    LocationRegion& operator=(const LocationRegion&) = default;
    // ", notify on entry YES, notify on exit NO"
    std::string notificationText() const;
    foundation::Dictionary commonEntries(const char* kind) const;

private:
    std::string identifier_;
    bool notifyOnEntry_ = false;
    bool notifyOnExit_ = false;
};

// A point on the earth, in degrees.
struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
    // Finite, latitude within ±90 and longitude within ±180.
    bool isValid() const;
};

// A circle on the map: "latitude", "longitude" and "radius" (metres) in its dictionary.
class CircularRegion : public LocationRegion {
public:
    // Nothing when the centre is no coordinate or the radius is negative or not finite: no
    // circle can be watched there.
    static std::optional<CircularRegion> make(LocationCoordinate center, double radius, std::string identifier);

    const LocationCoordinate& center() const { return center_; }
    double radius() const { return radius_; }
    std::string description() const override;
    foundation::Value toValue() const override;

private:
    CircularRegion(LocationCoordinate center, double radius, std::string identifier)
        : LocationRegion(std::move(identifier)), center_(center), radius_(radius) {}
    LocationCoordinate center_;
    double radius_ = 0;
};

// The reach of the beacons that send a proximity UUID, optionally only those of one major value
// and of one minor value within it: "proximityUUID" (upper-case text) and, when given, "major"
// and "minor" in its dictionary.
class BeaconRegion : public LocationRegion {
public:
    // Each makes nothing when `proximityUUID` is not a UUID text (8-4-4-4-12 hexadecimal digits).
    static std::optional<BeaconRegion> make(const std::string& proximityUUID, std::uint16_t major, std::uint16_t minor,
                                            std::string identifier);
    static std::optional<BeaconRegion> make(const std::string& proximityUUID, std::uint16_t major,
                                            std::string identifier);
    static std::optional<BeaconRegion> make(const std::string& proximityUUID, std::string identifier);

    const std::string& proximityUUID() const { return uuid_; }
    const std::optional<std::uint16_t>& major() const { return major_; }
    const std::optional<std::uint16_t>& minor() const { return minor_; }
    std::string description() const override;
    foundation::Value toValue() const override;

private:
    static std::optional<BeaconRegion> checked(const std::string& proximityUUID, std::optional<std::uint16_t> major,
                                               std::optional<std::uint16_t> minor, std::string identifier);
    BeaconRegion(std::string uuid, std::optional<std::uint16_t> major, std::optional<std::uint16_t> minor,
                 std::string identifier)
        : LocationRegion(std::move(identifier)), uuid_(std::move(uuid)), major_(major), minor_(minor) {}
    std::string uuid_;
    std::optional<std::uint16_t> major_;
    std::optional<std::uint16_t> minor_;
};

}  // namespace platform::home
