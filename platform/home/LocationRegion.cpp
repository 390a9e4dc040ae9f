/*
 * Builds the two kinds of location region and renders them as a log line or as a dictionary for
 * storage. The public `make` functions check their input and give nothing for bad values; the
 * constructors behind them check nothing. Both kinds share the base class's entries and
 * notification text and add their own figures to them.
 */
#include "platform/home/LocationRegion.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/Text.h"

namespace platform::home {

using foundation::Dictionary;
using foundation::Value;

std::string LocationRegion::notificationText() const {
    return std::string(", notify on entry ") + (notifyOnEntry_ ? "YES" : "NO") + ", notify on exit " +
           (notifyOnExit_ ? "YES" : "NO");
}

// The entries both kinds share; each toValue starts from this dictionary and adds its own. `kind`
// is what tells a reader which further entries to expect.
Dictionary LocationRegion::commonEntries(const char* kind) const {
    return Dictionary{{"kind", Value(kind)},
                      {"identifier", Value(identifier_)},
                      {"notifyOnEntry", Value(notifyOnEntry_)},
                      {"notifyOnExit", Value(notifyOnExit_)}};
}

bool LocationCoordinate::isValid() const {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

std::optional<CircularRegion> CircularRegion::make(LocationCoordinate center, double radius, std::string identifier) {
    // A radius of 0 is accepted. The finite test is needed beside the sign test, since NaN
    // compares false with 0 and would pass.
    if (!center.isValid() || !std::isfinite(radius) || radius < 0) return std::nullopt;
    return CircularRegion(center, radius, std::move(identifier));
}

std::string CircularRegion::description() const {
    // Coordinates within range leave 54 characters for the radius, and snprintf cuts off a longer
    // one instead of overrunning.
    char figures[96];
    std::snprintf(figures, sizeof figures, "centre %.6f, %.6f, radius %.2f m", center_.latitude, center_.longitude,
                  radius_);
    return "circular region \"" + identifier() + "\": " + figures + notificationText();
}

Value CircularRegion::toValue() const {
    Dictionary d = commonEntries("circle");
    d["latitude"] = Value(center_.latitude);
    d["longitude"] = Value(center_.longitude);
    d["radius"] = Value(radius_);
    return Value(std::move(d));
}

// The three `make` overloads all end here. None of them takes a minor value without a major one,
// so that pair cannot arise.
std::optional<BeaconRegion> BeaconRegion::checked(const std::string& proximityUUID, std::optional<std::uint16_t> major,
                                                  std::optional<std::uint16_t> minor, std::string identifier) {
    if (!foundation::text::isUuid(proximityUUID)) return std::nullopt;
    // Upper-cased once here, so the same UUID typed in either case is stored and shown alike.
    return BeaconRegion(foundation::text::uppercase(proximityUUID), major, minor, std::move(identifier));
}

std::optional<BeaconRegion> BeaconRegion::make(const std::string& proximityUUID, std::uint16_t major,
                                               std::uint16_t minor, std::string identifier) {
    return checked(proximityUUID, major, minor, std::move(identifier));
}

std::optional<BeaconRegion> BeaconRegion::make(const std::string& proximityUUID, std::uint16_t major,
                                               std::string identifier) {
    return checked(proximityUUID, major, std::nullopt, std::move(identifier));
}

std::optional<BeaconRegion> BeaconRegion::make(const std::string& proximityUUID, std::string identifier) {
    return checked(proximityUUID, std::nullopt, std::nullopt, std::move(identifier));
}

std::string BeaconRegion::description() const {
    std::string text = "beacon region \"" + identifier() + "\": UUID " + uuid_;
    if (major_) text += ", major " + std::to_string(*major_);
    if (minor_) text += ", minor " + std::to_string(*minor_);
    return text + notificationText();
}

Value BeaconRegion::toValue() const {
    Dictionary d = commonEntries("beacon");
    d["proximityUUID"] = Value(uuid_);
    // An absent major or minor leaves no entry, which keeps it distinct from the valid value 0.
    if (major_) d["major"] = Value(static_cast<unsigned>(*major_));
    if (minor_) d["minor"] = Value(static_cast<unsigned>(*minor_));
    return Value(std::move(d));
}

}  // namespace platform::home
